import { afterEach, beforeEach } from 'vitest';

/**
 * Takes, in each test of the file or block that calls it, the promise rejections no handler of
 * the page caught, which would otherwise fail the run, and gives their reasons in order (the
 * list is emptied before each test).
 */
export function catchUnhandledRejections(): unknown[] {
  const reasons: unknown[] = [];
  const take = (event: PromiseRejectionEvent) => {
    event.preventDefault();
    reasons.push(event.reason);
  };
  beforeEach(() => {
    reasons.length = 0;
    window.addEventListener('unhandledrejection', take);
  });
  afterEach(() => window.removeEventListener('unhandledrejection', take));
  return reasons;
}
