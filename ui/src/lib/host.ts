/**
 * Host commands outside the core: the window controls and the opener's "Open Folder". The window
 * controls are not waited for; a refusal reaches the page's handler of unhandled failures. Links
 * reach the opener through the host's own link script, not through the page.
 */
import { invoke } from './bridge';

export const startDragging = (): Promise<void> => invoke('plugin:window|start_dragging');
export const minimizeWindow = (): Promise<void> => invoke('plugin:window|minimize');
export const toggleMaximize = (): Promise<void> => invoke('plugin:window|toggle_maximize');
export const closeWindow = (): Promise<void> => invoke('plugin:window|close');

export const openPath = (path: string): Promise<void> =>
  invoke('plugin:opener|open_path', { path });
