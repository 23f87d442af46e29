/**
 * What a JSON definition dialog holds while it is open: the text its editor last reported,
 * whether that text parsed, and the error line. The dialog's editor attaches itself, so the
 * owner can wait for an edit not yet reported and can replace the text.
 */

export interface DraftEditor {
  settle(): Promise<void>;
  hasPendingEdit(): boolean;
  setContent(content: string): void;
}

export class JsonDraft {
  text = $state('');
  parses = $state(true);
  error = $state('');
  editor: DraftEditor | undefined;
  readonly initial: string;

  constructor(initial: string) {
    this.initial = initial;
    this.text = initial;
  }

  /** Waits until the editor has reported what was typed last. */
  async settle() {
    await this.editor?.settle();
  }

  setContent(content: string) {
    this.editor?.setContent(content);
  }

  /** Typed work to lose: text other than the initial, or an edit not yet reported. */
  get dirty(): boolean {
    return !this.parses || this.text !== this.initial || this.editor?.hasPendingEdit() === true;
  }
}
