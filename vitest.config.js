import { defineConfig, mergeConfig } from 'vitest/config'
import viteConfig from './vite.config.js'

// Page tests: tests/ui/**, with the page's own Vite set-up (Vue, Quasar, the
// "@" alias). Every test file gets its own test harness process (the
// production plug-ins, see tests/ui/setup-harness.js) with fresh HOME and XDG
// folders. The default environment is Node; component tests choose happy-dom
// with a `// @vitest-environment happy-dom` line.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      include: ['tests/ui/**/*.test.js'],
      environment: 'node',
      setupFiles: ['tests/ui/setup-harness.js'],
      // Quasar's client build must be transformed by Vite, not loaded by Node.
      server: { deps: { inline: ['quasar'] } },
      testTimeout: 20000,
      hookTimeout: 20000,
    },
  }),
)
