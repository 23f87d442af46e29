/**
 * A function that runs `action` and ignores further calls until that run has ended: a second
 * press of Create, Save, Upload, Delete or Send while its call is out does nothing. `running` is
 * observable, so a view disables its button or shows "Saving..." from the same flag.
 */
export function exclusive<A extends unknown[]>(
  action: (...args: A) => Promise<void>,
): ((...args: A) => Promise<void>) & { readonly running: boolean } {
  let running = $state(false);
  const run = async (...args: A) => {
    if (running) return;
    running = true;
    try {
      await action(...args);
    } finally {
      running = false;
    }
  };
  return Object.defineProperty(run, 'running', { get: () => running }) as typeof run & {
    readonly running: boolean;
  };
}
