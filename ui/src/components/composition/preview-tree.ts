/**
 * What a text preview shows: its plain pieces and its placeholder chips, with the blocks that are
 * opened in place, down to the nesting limit. The tree is bounded: a block of a hundred blocks
 * of a hundred blocks, all opened, still makes a few thousand nodes, not a million.
 */
import {
  findPlaceholders,
  MAX_DEPTH,
  splitSegments,
  type ChipKind,
  type ResourceType,
  type TextSegment,
} from '../../lib/placeholders';

export interface Badge {
  name: string;
  kind: ChipKind;
}

export type PreviewNode =
  | { kind: 'text'; value: string }
  | {
      kind: 'chip';
      name: string;
      chipType: ChipKind;
      /** Nesting level of the text the chip stands in (0: the part's own text). */
      level: number;
      expandable: boolean;
      expanded: boolean;
      /** Closed expandable chip: one badge per placeholder of the block, in order. */
      badges: Badge[];
      /** Badges left out beyond the limit. */
      moreBadges: number;
      /** Opened chip: the block's content. */
      children: PreviewNode[];
    }
  /** The rest of a text left out because the tree reached its size limit. */
  | { kind: 'cut' };

export interface PreviewLookups {
  typeOf: (name: string) => ResourceType | null;
  /** Content of the block of exactly that name, or null. */
  blockContent: (name: string) => string | null;
}

/** The most chips and text pieces one preview shows, every level counted. */
export const MAX_PREVIEW_NODES = 2000;
/** The most badges a closed block chip shows. */
export const MAX_BADGES = 20;

export const expansionKey = (level: number, name: string) => `${level}:${name}`;

export function buildPreview(
  text: string,
  lookups: PreviewLookups,
  expanded: ReadonlySet<string>,
  limit = MAX_PREVIEW_NODES,
): PreviewNode[] {
  let budget = limit;
  // A block shown many times is cut into segments and badges once: its text, not each place it
  // is shown, is what costs.
  const segmentsOf = new Map<string, TextSegment[]>();
  const badgesOfContent = new Map<string, { badges: Badge[]; more: number }>();

  function badgesOf(content: string): { badges: Badge[]; more: number } {
    let found = badgesOfContent.get(content);
    if (!found) {
      const matches = findPlaceholders(content);
      const badges = matches.slice(0, MAX_BADGES).map((match): Badge => ({
        name: match.name,
        kind: match.kind === 'variable' ? 'variable' : (lookups.typeOf(match.name) ?? 'unknown'),
      }));
      found = { badges, more: matches.length - badges.length };
      badgesOfContent.set(content, found);
    }
    return found;
  }

  function segments(source: string): TextSegment[] {
    let found = segmentsOf.get(source);
    if (!found) {
      found = splitSegments(source, lookups.typeOf);
      segmentsOf.set(source, found);
    }
    return found;
  }

  function build(source: string, level: number): PreviewNode[] {
    const nodes: PreviewNode[] = [];
    for (const segment of segments(source)) {
      if (budget <= 0) {
        nodes.push({ kind: 'cut' });
        break;
      }
      budget--;
      if (segment.type === 'text') {
        nodes.push({ kind: 'text', value: segment.value });
        continue;
      }
      const chipType: ChipKind = segment.type === 'variable' ? 'variable' : segment.chipType;
      const content =
        segment.type === 'resource' && chipType === 'block'
          ? lookups.blockContent(segment.name)
          : null;
      const expandable = level < MAX_DEPTH && content !== null && content !== '';
      const open = expandable && expanded.has(expansionKey(level, segment.name));
      const chip: PreviewNode = {
        kind: 'chip',
        name: segment.name,
        chipType,
        level,
        expandable,
        expanded: open,
        badges: [],
        moreBadges: 0,
        children: [],
      };
      if (open) {
        chip.children = build(content!, level + 1);
      } else if (expandable) {
        const { badges, more } = badgesOf(content!);
        budget -= badges.length;
        chip.badges = badges;
        chip.moreBadges = more;
      }
      nodes.push(chip);
    }
    return nodes;
  }

  return build(text, 0);
}
