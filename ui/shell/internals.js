// The object the native shell injects into every page before it runs. This
// module is the one place that reads it; in the test suites a harness
// installs an object of the same shape.
export function internals() {
  const object = globalThis.window?.__VELMORA_INTERNALS__ ?? globalThis.__VELMORA_INTERNALS__
  if (!object) throw new Error('The native bridge is not available in this page')
  return object
}
