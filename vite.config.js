import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { quasar, transformAssetUrls } from '@quasar/vite-plugin'

// The page is served by the program itself from its embedded table, so the
// build must stay self-contained: every asset lands in dist/ and nothing is
// inlined as a script (the served policy refuses inline scripts). The two
// pages share a chunk (Vue and the shell modules); no modulepreload link is
// written for it, since such a link on the program's page scheme makes the
// web process crash: the chunk loads through the import instead.
export default defineConfig({
  plugins: [vue({ template: { transformAssetUrls } }), quasar()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./ui', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL('./index.html', import.meta.url)),
        print: fileURLToPath(new URL('./src-print/index.html', import.meta.url)),
      },
    },
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
})
