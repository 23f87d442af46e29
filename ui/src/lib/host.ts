/**
 * Host commands outside the core: the window controls and the opener. The window controls are
 * not waited for; a refusal reaches the page's handler of unhandled failures.
 */
import { invoke } from './bridge';

export const startDragging = (): Promise<void> => invoke('plugin:window|start_dragging');
export const minimizeWindow = (): Promise<void> => invoke('plugin:window|minimize');
export const toggleMaximize = (): Promise<void> => invoke('plugin:window|toggle_maximize');
export const closeWindow = (): Promise<void> => invoke('plugin:window|close');

export const openUrl = (url: string): Promise<void> => invoke('plugin:opener|open_url', { url });
export const openPath = (path: string): Promise<void> =>
  invoke('plugin:opener|open_path', { path });
