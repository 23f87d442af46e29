import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { store } from '../../lib/store.svelte';
import { installFakeHost, type FakeHost } from '../../lib/testing/fake-host';
import TitleBar from './TitleBar.svelte';

let host: FakeHost;
const ok = () => undefined;

beforeEach(() => {
  host = installFakeHost({
    'plugin:window|start_dragging': ok,
    'plugin:window|minimize': ok,
    'plugin:window|toggle_maximize': ok,
    'plugin:window|close': ok,
  });
  store.settingsOpen = false;
});
afterEach(() => host.restore());

const commands = () => host.calls.map((c) => c.cmd.replace('plugin:window|', ''));

describe('TitleBar', () => {
  it('shows the name and version', () => {
    render(TitleBar);
    expect(screen.getByText('Korvella')).toBeTruthy();
    expect(screen.getByText('v0.1.2')).toBeTruthy();
    expect(screen.getByAltText('Korvella').getAttribute('src')).toBe('/favicon.ico');
  });

  it('runs the window controls and opens the settings', async () => {
    render(TitleBar);
    await fireEvent.click(screen.getByTitle('Minimize'));
    await fireEvent.click(screen.getByTitle('Maximize'));
    await fireEvent.click(screen.getByTitle('Close'));
    await fireEvent.click(screen.getByTitle('Settings'));
    expect(commands()).toEqual(['minimize', 'toggle_maximize', 'close']);
    expect(store.settingsOpen).toBe(true);
  });

  it('moves the window on a press outside the buttons, never on one', async () => {
    render(TitleBar);
    await fireEvent.mouseDown(screen.getByText('Korvella'), { button: 0, detail: 1 });
    await fireEvent.mouseDown(screen.getByTitle('Close'), { button: 0, detail: 1 });
    await fireEvent.mouseDown(screen.getByText('v0.1.2'), { button: 2, detail: 1 });
    expect(commands()).toEqual(['start_dragging']);
  });

  it('toggles maximised once per double click outside the buttons', async () => {
    render(TitleBar);
    const name = screen.getByText('Korvella');
    // A real double click: two presses, then the double-click event.
    await fireEvent.mouseDown(name, { button: 0, detail: 1 });
    await fireEvent.mouseDown(name, { button: 0, detail: 2 });
    await fireEvent.dblClick(name);
    // A double-click event alone, as when the window system kept the second press.
    await fireEvent.dblClick(name);
    await fireEvent.dblClick(screen.getByTitle('Settings'));
    expect(commands()).toEqual(['start_dragging', 'toggle_maximize', 'toggle_maximize']);
  });
});
