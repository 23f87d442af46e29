/**
 * What a card shows of a long text: its beginning only. A card cuts its body at 5 rem, so a
 * block of a megabyte would otherwise be laid out whole for a few visible lines.
 */
export const CARD_TEXT_LIMIT = 2000;

export const preview = (text: string | undefined): string => (text ?? '').slice(0, CARD_TEXT_LIMIT);
