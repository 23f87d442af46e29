import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
// The one application state exists before the root view mounts.
import './lib/store.svelte';

mount(App, { target: document.getElementById('app')! });
