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
    // Ending a program waits for its windows' writes, which takes long on a
    // busy machine.
    hookTimeout: 120000,
    retry: 0,
  },
})
