/**
 * The one observable application state. Views update it themselves after their own calls; the two
 * loads replace whole lists (start-up, and the host's change events after external edits).
 */
import * as core from './core';
import { LatestRead } from './latest-read';
import type {
  Block,
  ChatSession,
  Composition,
  CompositionMessage,
  Csv,
  EditorComposition,
  ImageResource,
  Model,
  RagSpace,
  ResponseFormat,
  Tool,
  ToolLink,
  Variable,
} from './types';

export class AppStore {
  activeComposition = $state<Composition | null>(null);
  activeMessages = $state<CompositionMessage[]>([]);
  activeVariables = $state<Variable[]>([]);
  activeToolLinks = $state<ToolLink[]>([]);
  // The lists are only ever replaced whole, never changed in place: held as they are, a list of
  // thousands costs no proxy and no signal per row and field.
  blocks = $state.raw<Block[]>([]);
  tools = $state.raw<Tool[]>([]);
  responseFormats = $state.raw<ResponseFormat[]>([]);
  ragSpaces = $state.raw<RagSpace[]>([]);
  images = $state.raw<ImageResource[]>([]);
  csvs = $state.raw<Csv[]>([]);
  compositions = $state.raw<Composition[]>([]);
  models = $state.raw<Model[]>([]);
  activeSession = $state<ChatSession | null>(null);
  settingsOpen = $state(false);
  editingBlockName = $state<string | null>(null);
  #reloads = new LatestRead();

  /** Reads the six resource lists together; on any failure rejects and changes none of them. */
  async loadResources(): Promise<void> {
    const [blocks, tools, responseFormats, ragSpaces, images, csvs] = await Promise.all([
      core.getBlocks(),
      core.getTools(),
      core.getResponseFormats(),
      core.getRagSpaces(),
      core.getImages(),
      core.getCsvs(),
    ]);
    this.blocks = blocks;
    this.tools = tools;
    this.responseFormats = responseFormats;
    this.ragSpaces = ragSpaces;
    this.images = images;
    this.csvs = csvs;
  }

  /**
   * Reads the composition list. With no active composition the most recently updated one becomes
   * active and its children are read; an active composition is never read again here.
   */
  async loadCompositions(): Promise<void> {
    const compositions = await core.getCompositions();
    this.compositions = compositions;
    if (compositions.length === 0 || this.activeComposition !== null) return;
    // A copy, so that editing the active composition never edits its list entry in place.
    const first = { ...compositions[0] };
    this.activeComposition = first;
    const [messages, variables, toolLinks] = await readChildren(first.id);
    this.activeMessages = messages;
    this.activeVariables = variables;
    this.activeToolLinks = toolLinks;
  }

  /**
   * Brings the open composition in line after its own file was read again from outside: its rows
   * were made again under new ids, so its row and three lists are read again and it stays open
   * under the new id. It is matched by name, as the file names it, or by id; another composition's
   * change, or one whose row has gone again, changes nothing here. A null id says its file was
   * deleted: the editor then closes it, since edits to a row that no longer exists would be lost.
   */
  async reloadActiveComposition(compositionId: string | null, name: string): Promise<void> {
    const open = this.activeComposition;
    if (!open || (open.name !== name && open.id !== compositionId)) return;
    if (compositionId === null) {
      this.#reloads.drop();
      this.activeComposition = null;
      this.activeMessages = [];
      this.activeVariables = [];
      this.activeToolLinks = [];
      return;
    }
    const reload = this.#reloads.begin();
    const [composition, [messages, variables, toolLinks]] = await Promise.all([
      core.getCompositionById(compositionId),
      readChildren(compositionId),
    ]);
    // A later reload, or the user opening another composition meanwhile, wins over this answer.
    if (!reload.current() || this.activeComposition?.id !== open.id) return;
    if (!composition) return;
    this.activeComposition = composition;
    this.activeMessages = messages;
    this.activeVariables = variables;
    this.activeToolLinks = toolLinks;
  }

  /** The open composition and its lists as plain data, as the editor shows them; null: none. */
  editorComposition(): EditorComposition | null {
    if (!this.activeComposition) return null;
    return $state.snapshot({
      composition: this.activeComposition,
      messages: this.activeMessages.map(({ role, content }) => ({ role, content })),
      variables: this.activeVariables.map(({ name, value }) => ({ name, value })),
      toolLinks: this.activeToolLinks.map(({ tool_id, enabled }) => ({ tool_id, enabled })),
    });
  }
}

function readChildren(compositionId: string) {
  return Promise.all([
    core.getCompositionMessages(compositionId),
    core.getVariables(compositionId),
    core.getCompositionToolLinks(compositionId),
  ]);
}

export const store = new AppStore();
