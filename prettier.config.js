// The page's layout as its code was written: no semicolons, single quotes,
// trailing commas, parenthesised arrow parameters, <script> and <style> not
// indented in the components. The widths are those the code was written at,
// chosen by reformatting the whole tree with each candidate and keeping the
// one that changed the fewest lines: 140 for tests, benchmarks and the print
// page, 120 for the main page.
export default {
  semi: false,
  singleQuote: true,
  printWidth: 140,
  trailingComma: 'all',
  arrowParens: 'always',
  vueIndentScriptAndStyle: false,
  overrides: [
    { files: 'ui/**', options: { printWidth: 120 } },
    // The built-in curricula are a table kept in JSON's own notation.
    { files: 'ui/data/curricula.js', options: { singleQuote: false, quoteProps: 'preserve', trailingComma: 'none' } },
  ],
}
