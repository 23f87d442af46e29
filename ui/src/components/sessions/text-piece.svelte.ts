/** One piece of a long text as LongText shows it: drawn or not, and its height while it is not. */
export class TextPiece {
  drawn = $state(false);
  /** Height in pixels while undrawn: as it was when last drawn, or as estimated. */
  height = $state(0);
  /** Whether `height` was measured (else it is an estimate, and a new one may replace it). */
  measured = false;

  constructor(
    readonly text: string,
    estimate: number,
    drawn: boolean,
  ) {
    this.height = estimate;
    this.drawn = drawn;
  }
}
