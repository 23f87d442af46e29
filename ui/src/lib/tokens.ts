/** A rough token count: UTF-16 code units divided by 4, rounded up. */
export function estimateTokens(text: string): number {
  return Math.ceil(text.length / 4);
}

/** "~1,234 tokens" in the page's locale; always plural. */
export function formatTokens(count: number): string {
  return `~${count.toLocaleString()} tokens`;
}
