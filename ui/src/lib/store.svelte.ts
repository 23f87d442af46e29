/**
 * The one observable application state. Views update it themselves after their own calls; the two
 * loads replace whole lists (start-up, and the host's change events after external edits).
 */
import * as core from './core';
import type {
  Block,
  ChatSession,
  Composition,
  CompositionMessage,
  Csv,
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
  blocks = $state<Block[]>([]);
  tools = $state<Tool[]>([]);
  responseFormats = $state<ResponseFormat[]>([]);
  ragSpaces = $state<RagSpace[]>([]);
  images = $state<ImageResource[]>([]);
  csvs = $state<Csv[]>([]);
  compositions = $state<Composition[]>([]);
  models = $state<Model[]>([]);
  activeSession = $state<ChatSession | null>(null);
  settingsOpen = $state(false);
  editingBlockName = $state<string | null>(null);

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
    const [messages, variables, toolLinks] = await Promise.all([
      core.getCompositionMessages(first.id),
      core.getVariables(first.id),
      core.getCompositionToolLinks(first.id),
    ]);
    this.activeMessages = messages;
    this.activeVariables = variables;
    this.activeToolLinks = toolLinks;
  }
}

export const store = new AppStore();
