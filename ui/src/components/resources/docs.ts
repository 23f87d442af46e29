/** The model service's guides linked from the tool and response-format dialogs. */
export const FUNCTION_CALLING_DOCS = 'https://platform.openai.com/docs/guides/function-calling';
export const STRUCTURED_OUTPUTS_DOCS = 'https://platform.openai.com/docs/guides/structured-outputs';

/** Shown when a pasted response format came in the service's request envelope. */
export const UNWRAPPED_ENVELOPE =
  'Unwrapped response_format envelope — only the inner schema is needed.';
