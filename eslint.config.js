import js from '@eslint/js'
import vue from 'eslint-plugin-vue'
import prettier from 'eslint-config-prettier'
import globals from 'globals'

// The page's linter: faults only. Layout is Prettier's (prettier.config.js),
// so eslint-config-prettier comes last and turns off every rule that would
// argue with it.
export default [
  {
    ignores: ['build/**', 'build-*/**', 'dist/**', 'node_modules/**', 'tests/fuzz/corpus/**'],
  },
  js.configs.recommended,
  ...vue.configs['flat/recommended'],
  {
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
  },
  // The page, the print window's page and the script injected into both run
  // in the web view.
  {
    files: ['ui/**', 'src-print/**', 'src/shell/**/*.js'],
    languageOptions: { globals: globals.browser },
  },
  // The injected bridge is a classic script, not a module.
  {
    files: ['src/shell/**/*.js'],
    languageOptions: { sourceType: 'script' },
  },
  // Page code reaches the native side through the stores and the data
  // classes only (ui/data), the print window's page through its own modules
  // (src-print/*.js): a bridge module imported anywhere else is a fault of
  // structure, found before review.
  {
    files: ['ui/**', 'src-print/**'],
    ignores: ['ui/shell/**', 'ui/data/**', 'src-print/*.js'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/shell/*'],
              message: 'Call a store (ui/data/*-store.js) or SchoolDatabase instead of the bridge.',
            },
          ],
        },
      ],
    },
  },
  // Tests, benchmarks, tools and build configurations run in Node; the
  // functions they hand to the window (WebDriver's executeScript) and the
  // component tests (happy-dom) also see the browser's globals.
  {
    files: ['tests/**', 'bench/**', 'tools/**', '*.config.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  prettier,
]
