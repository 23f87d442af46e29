import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
import { runStartup } from './lib/startup';
// The one application state exists before the root view mounts.
import './lib/store.svelte';

// Begun before anything is drawn, so the first call reaches the host while the page renders.
const started = runStartup();
mount(App, { target: document.getElementById('app')!, props: { started } });
