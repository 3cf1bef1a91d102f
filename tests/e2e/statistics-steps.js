// What the statistics panels show in the real window, read from the page: the
// view components (found in the page's component tree by their names), the
// data they hold, the Chart.js chart each one draws and its canvas. Shared by
// the statistics scenarios and the panel benchmark.

// Page code: finds the mounted components named `name` below the root; each
// gives its exposed data and, for a chart, the chart instance of the chart
// library's component inside it and what its canvas holds.
const pageViews = `
  const find = (name) => {
    const found = []
    const visit = (vnode) => {
      if (!vnode || typeof vnode !== 'object') return
      if (vnode.component) {
        const c = vnode.component
        if (c.type.__name === name || c.type.name === name) found.push(c)
        visit(c.subTree)
        return
      }
      if (vnode.suspense) visit(vnode.suspense.activeBranch)
      if (Array.isArray(vnode.children)) vnode.children.forEach(visit)
    }
    visit(document.querySelector('#app')._vnode)
    return found
  }
  const chartOf = (component) => {
    let chart = null
    const visit = (vnode) => {
      if (chart || !vnode || typeof vnode !== 'object') return
      if (vnode.component) {
        const exposed = vnode.component.exposed
        if (exposed && exposed.chart && exposed.chart.value) chart = exposed.chart.value
        else visit(vnode.component.subTree)
        return
      }
      if (Array.isArray(vnode.children)) vnode.children.forEach(visit)
    }
    visit(component.subTree)
    return chart
  }
  const hex = (r, g, b) => '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase()
  const canvasOf = (canvas) => {
    const { width, height } = canvas
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data
    const colours = {}
    let painted = 0
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i + 3] === 0) continue
      painted++
      if (pixels[i + 3] === 255) {
        const key = hex(pixels[i], pixels[i + 1], pixels[i + 2])
        colours[key] = (colours[key] || 0) + 1
      }
    }
    return { width, height, painted, colours, inPage: document.body.contains(canvas) }
  }
  const plain = (value) => JSON.parse(JSON.stringify(value))
  const views = (name, key) =>
    find(name).map((component) => {
      const chart = chartOf(component)
      return {
        data: plain(component.exposed[key].value),
        chart: chart && {
          labels: plain(chart.data.labels),
          datasets: chart.data.datasets.map((d) => ({ label: d.label, data: plain(d.data), backgroundColor: d.backgroundColor })),
        },
        canvas: chart && canvasOf(chart.canvas),
      }
    })
`

export const viewKeys = {
  ClassroomDomainsProgressByMonth: 'progressByDomainByMonthData',
  StudentSkillsRadar: 'studentSkillRadarData',
  StudentTimeline: 'timelineData',
}

export function statisticsSteps(app) {
  return {
    // Every mounted view of that name: { data, chart, canvas } (chart and
    // canvas null for the timeline).
    views: (name) => app.run(`${pageViews} return views(args[0], args[1])`, name, viewKeys[name]),

    // Waits until exactly one view of that name holds data that passes `check`
    // in its chart (or its data, for the timeline) and gives that view.
    async waitForView(name, check, what) {
      let last
      await app.waitUntil(
        async () => {
          const found = await this.views(name)
          last = found
          return found.length === 1 && check(found[0])
        },
        15000,
        `${name}: ${what}`,
      )
      return last[0]
    },

    // Presses the button and measures, inside the page, the time until every
    // chart of the named views holds data that `ready` accepts (page code,
    // given the chart instance), `alsoCss` (if given) matches an element, and
    // the next frame has been painted. Gives milliseconds.
    async timeOpening(buttonCss, names, ready, alsoCss = null) {
      return app.run(
        `${pageViews}
        const ready = ${ready}
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
        const button = document.querySelector(args[0])
        const start = performance.now()
        button.click()
        // The click mounts the views at once; they are looked up once, so the
        // walk through the page's components does not weigh on every frame.
        const components = args[1].flatMap((name) => find(name))
        for (;;) {
          await frame()
          const charts = components.map(chartOf)
          const also = args[2] === null || document.querySelector(args[2]) !== null
          if (components.length !== args[1].length) throw new Error('the views were not mounted by the click')
          if (also && charts.every((c) => c && ready(c))) break
          if (performance.now() - start > 10000) throw new Error('the charts were not drawn in 10 s')
        }
        // The chart library draws on its next animation frame.
        await frame()
        return performance.now() - start`,
        buttonCss,
        names,
        alsoCss,
      )
    },
  }
}
