import { defineConfig } from 'vitest/config'
import { timeLimit } from './lib/progress.js'

// End-to-end scenarios: the real program in a real window, one at a time. A
// scenario's own time limit (and a hook's: ending a program waits for its
// windows' writes) grows with how many times over the machine's cores are
// taken when the run starts; it stops a scenario that hangs, while the steps
// inside wait for as long as the program moves (lib/progress.js).

export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.test.js'],
    globalSetup: ['./lib/display.js'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: timeLimit(120000),
    hookTimeout: timeLimit(120000),
    retry: 0,
  },
})
