;(async function settleWrites() {
  // Run in a page by the shell before its window closes. The page's modules
  // that have writes under way answer the "velmora:settle" event by adding a
  // promise for them to `pending`; the window closes once every one has
  // settled. Answers how many there were.
  const pending = []
  window.dispatchEvent(new CustomEvent('velmora:settle', { detail: { pending } }))
  await Promise.allSettled(pending)
  return pending.length
})
