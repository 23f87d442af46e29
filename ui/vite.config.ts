import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';
import { propertyFallbackPlugin } from './property-fallback';

export default defineConfig({
  base: '/',
  plugins: [tailwindcss(), svelte(), propertyFallbackPlugin()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // The page is served from the executable, never over a network: one large script is fine.
    chunkSizeWarningLimit: 2048,
  },
  // Tests mount components the way the browser does, not through the server renderer.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    restoreMocks: true,
    projects: [
      {
        extends: true,
        test: {
          name: 'page',
          environment: 'jsdom',
          include: ['src/**/*.test.ts'],
          setupFiles: ['src/test-setup.ts'],
        },
      },
      // The build's own steps run in Node, where Vite and esbuild do.
      {
        extends: true,
        test: { name: 'build', environment: 'node', include: ['*.test.ts'] },
      },
    ],
  },
});
