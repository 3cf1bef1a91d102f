import { defineConfig } from 'vitest/config'

// The program as the Debian package installs it (scripts/test-package.sh
// unpacks the package and names the folder in VELMORA_PACKAGE_ROOT).
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['*.test.js'],
    globalSetup: ['../e2e/lib/display.js'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 180000,
    hookTimeout: 120000,
    retry: 0,
  },
})
