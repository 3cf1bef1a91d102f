// Builds the three-level tree (domains, main skills, skills) from a flat list
// of rows in their stored order. Rows that are neither a domain nor one or two
// levels below one are left out; siblings keep the order of the rows.
export function buildSkillTree(rows, toNode) {
  const childrenOf = new Map()
  for (const row of rows) {
    if (row.parent === null || row.parent === undefined) continue
    if (!childrenOf.has(row.parent)) childrenOf.set(row.parent, [])
    childrenOf.get(row.parent).push(row)
  }
  const tree = []
  for (const row of rows) {
    if (row.depth !== 0) continue
    const domain = toNode(row)
    for (const childRow of childrenOf.get(domain.id) ?? []) {
      const node = toNode(childRow)
      // Only a main skill has children to show; a skill found directly under
      // a domain is shown without looking further down.
      if (Array.isArray(node.skills)) {
        for (const leafRow of childrenOf.get(node.id) ?? []) node.skills.push(toNode(leafRow))
      }
      domain.skills.push(node)
    }
    tree.push(domain)
  }
  return tree
}
