/** What the page does with the host's events; returns the function that stops it. */
import { errorMessage } from './errors';
import { onHostEvent, type HostEvents } from './host-events';
import { sendController } from './send-controller.svelte';
import { store } from './store.svelte';
import { toast } from './toast.svelte';

const CONSOLE_LEVELS = new Set(['log', 'info', 'warn', 'error', 'debug']);

function writeConsole({ level, message }: HostEvents['console']) {
  const method = CONSOLE_LEVELS.has(level) ? level : 'log';
  console[method](message);
}

function showToast({ type, message }: HostEvents['toast']) {
  if (type === 'error' || type === 'success') toast[type](message);
  else toast.info(message);
}

// Reloads after external edits are background work: a failure is a console warning.
function reload(what: string, load: () => Promise<void>) {
  load().catch((e) => console.warn(`Reloading ${what} failed:`, errorMessage(e)));
}

export function handleHostEvents(): () => void {
  const stops = [
    onHostEvent('console', writeConsole),
    onHostEvent('toast', showToast),
    onHostEvent('resources-changed', () => reload('resources', () => store.loadResources())),
    onHostEvent('compositions-changed', () =>
      reload('compositions', () => store.loadCompositions()),
    ),
    onHostEvent('active-composition-changed', ({ compositionId, name }) =>
      reload('the open composition', () => store.reloadActiveComposition(compositionId, name)),
    ),
    sendController.connect(),
  ];
  return () => stops.forEach((stop) => stop());
}
