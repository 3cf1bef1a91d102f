import { defineConfig, mergeConfig } from 'vitest/config'
import viteConfig from './vite.config.js'
import { testJobs, slowdown } from './tests/machine.js'

// Page tests: tests/ui/**, with the page's own Vite set-up (Vue, Quasar, the
// "@" alias). Every test file gets its own test harness process (the
// production plug-ins, see tests/ui/setup-harness.js) with fresh HOME and XDG
// folders. The default environment is Node; component tests choose happy-dom
// with a `// @vitest-environment happy-dom` line. As many files run at once as
// the machine has cores free when the run starts, or as add an eighth to its
// load when it has none (tests/machine.js), at most 8. A case's time limit is 20 s on a machine whose cores are free,
// and as many times that as the cores are taken over when the run starts: it
// stops a case that hangs, while what a case waits for inside ends on no
// progress (tests/ui/data/data-test-kit.js).
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      include: ['tests/ui/**/*.test.js'],
      environment: 'node',
      setupFiles: ['tests/ui/setup-harness.js'],
      // Quasar's client build must be transformed by Vite, not loaded by Node.
      server: { deps: { inline: ['quasar'] } },
      maxWorkers: Number(process.env.VELMORA_TEST_WORKERS) || testJobs(8),
      testTimeout: 20000 * Math.ceil(slowdown()),
      hookTimeout: 20000 * Math.ceil(slowdown()),
    },
  }),
)
