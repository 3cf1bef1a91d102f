import { defineConfig } from 'vitest/config'

// End-to-end scenarios: the real program in a real window, one at a time.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.test.js'],
    globalSetup: ['./lib/display.js'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120000,
    hookTimeout: 60000,
    retry: 0,
  },
})
