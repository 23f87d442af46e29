/**
 * The one observable application state. Views change it through its methods once their own
 * calls have succeeded; the two loads replace whole lists (start-up, and the host's change events
 * after external edits).
 *
 * It is also the one owner of the open composition: `activeComposition` and its three lists are
 * set together by a selection, a close and a reload after its file changed, and only the latest
 * selection's and the latest reload's answers are used. An action on the open composition takes
 * an `openToken` when it starts and changes the lists only while `stillOpen` says the token's
 * composition is still the one open, not reopened since.
 */
import * as core from './core';
import { errorMessage } from './errors';
import { LatestRead, type Read } from './latest-read';
import type {
  Block,
  ChatSession,
  Composition,
  CompositionMessage,
  ContentPart,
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

/** The lists of records, each newest first, with the row each holds. */
interface Lists {
  blocks: Block;
  tools: Tool;
  responseFormats: ResponseFormat;
  ragSpaces: RagSpace;
  images: ImageResource;
  csvs: Csv;
  compositions: Composition;
}

export type ListName = keyof Lists;
export type ListRow<K extends ListName> = Lists[K];

/** What an action remembers when it starts, to know later whether its answer still applies. */
export interface OpenToken {
  compositionId: string;
  opening: Read;
}

export class AppStore {
  activeComposition = $state<Composition | null>(null);
  // The lists are only ever replaced whole, never changed in place: held as they are, a list of
  // thousands costs no proxy and no signal per row and field.
  activeMessages = $state.raw<CompositionMessage[]>([]);
  activeVariables = $state.raw<Variable[]>([]);
  activeToolLinks = $state.raw<ToolLink[]>([]);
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
  /** The last selection's failure, shown above the selector until a selection succeeds. */
  selectionError = $state<string | null>(null);
  #selections = new LatestRead();
  #reloads = new LatestRead();
  // Begun again by each selection that takes and each close: the opening an open token names.
  #openings = new LatestRead();
  #opening = this.#openings.begin();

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
      this.#show(null, [[], [], []]);
      return;
    }
    const reload = this.#reloads.begin();
    const [composition, children] = await Promise.all([
      core.getCompositionById(compositionId),
      readChildren(compositionId),
    ]);
    // A later reload, or the user opening another composition meanwhile, wins over this answer.
    if (!reload.current() || this.activeComposition?.id !== open.id) return;
    if (!composition) return;
    this.#show(composition, children);
  }

  /**
   * Opens the composition of that id: its three lists are read together and the four cells are set
   * together once all have come, so the editor never shows one composition with another's lists.
   * A later selection wins over this one's answers; a failure keeps the composition open before.
   */
  async selectComposition(id: string): Promise<void> {
    const entry = this.compositions.find((composition) => composition.id === id);
    if (!entry) return;
    const selection = this.#selections.begin();
    this.selectionError = null;
    const target: Composition = { ...$state.snapshot(entry) };
    try {
      const children = await readChildren(id);
      if (!selection.current()) return;
      this.#opening = this.#openings.begin();
      this.#show(target, children);
    } catch (e) {
      if (!selection.current()) return;
      this.selectionError = errorMessage(e);
    }
  }

  /** No composition open; a selection still under way is dropped. */
  closeComposition(): void {
    this.#selections.drop();
    this.#opening = this.#openings.begin();
    this.#show(null, [[], [], []]);
  }

  #show(
    composition: Composition | null,
    [messages, variables, toolLinks]: [CompositionMessage[], Variable[], ToolLink[]],
  ): void {
    this.activeComposition = composition;
    this.activeMessages = messages;
    this.activeVariables = variables;
    this.activeToolLinks = toolLinks;
  }

  openToken(): OpenToken | null {
    const open = this.activeComposition;
    return open ? { compositionId: open.id, opening: this.#opening } : null;
  }

  /** True while the composition the token was taken for is still the open one, not reopened since. */
  stillOpen(token: OpenToken | null): boolean {
    return (
      token !== null &&
      token.opening.current() &&
      this.activeComposition?.id === token.compositionId
    );
  }

  /** Gives the open composition and its entry in the list the same changed fields. */
  applyCompositionChanges(compositionId: string, changes: Partial<Composition>): void {
    if (this.activeComposition?.id === compositionId) {
      this.activeComposition = { ...this.activeComposition, ...changes };
    }
    this.replaceRow('compositions', compositionId, changes);
  }

  /** A message just created, after the open composition's last one; one already there is kept. */
  appendMessage(message: CompositionMessage): void {
    if (this.activeMessages.some((m) => m.id === message.id)) return;
    this.activeMessages = [...this.activeMessages, message];
  }

  /** The stored parts of one message of the open composition. */
  setMessageParts(messageId: string, parts: ContentPart[]): void {
    this.activeMessages = this.activeMessages.map((m) =>
      m.id === messageId ? { ...m, content: parts } : m,
    );
  }

  dropMessage(messageId: string): void {
    this.activeMessages = this.activeMessages.filter((m) => m.id !== messageId);
  }

  setVariables(variables: Variable[]): void {
    this.activeVariables = variables;
  }

  /** The open composition's link to that tool takes the state; a tool never linked gets one. */
  setToolLink(compositionId: string, toolId: string, enabled: number): void {
    const links = this.activeToolLinks;
    this.activeToolLinks = links.some((link) => link.tool_id === toolId)
      ? links.map((link) => (link.tool_id === toolId ? { ...link, enabled } : link))
      : [...links, { composition_id: compositionId, tool_id: toolId, enabled }];
  }

  setModels(models: Model[]): void {
    this.models = models;
  }

  /** The session of the send just started in this run of the page. */
  setActiveSession(session: ChatSession): void {
    this.activeSession = session;
  }

  openSettings(): void {
    this.settingsOpen = true;
  }

  closeSettings(): void {
    this.settingsOpen = false;
  }

  /** Opens the block editor on the block of that name; null closes it. */
  editBlock(name: string | null): void {
    this.editingBlockName = name;
  }

  /** Puts a row just created first in its list. */
  putFirst<K extends ListName>(list: K, row: Lists[K]): void {
    this.#setList(list, [row, ...this.#list(list)]);
  }

  /** Gives the row of that id the changed fields; it keeps its place. */
  replaceRow<K extends ListName>(list: K, id: string, changes: Partial<Lists[K]>): void {
    this.#setList(
      list,
      this.#list(list).map((row) => (row.id === id ? { ...row, ...changes } : row)),
    );
  }

  dropRow<K extends ListName>(list: K, id: string): void {
    this.#setList(
      list,
      this.#list(list).filter((row) => row.id !== id),
    );
  }

  #list<K extends ListName>(list: K): Lists[K][] {
    return this[list] as Lists[K][];
  }

  #setList<K extends ListName>(list: K, rows: Lists[K][]): void {
    (this as unknown as Record<K, Lists[K][]>)[list] = rows;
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
