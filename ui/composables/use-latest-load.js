// Loads what a view shows for one classroom or pupil: once as the view is set
// up, then each time the id changes. Loads may answer out of order, so only the
// answer of the latest load, for the id still shown, is kept; an older answer
// would put back what the teacher has already left.
//
// currentId: a getter of the id shown; read(id): a promise of the answer;
// keep(answer): shows it. A failed load is left unhandled on purpose, so it
// reaches the page's display of unhandled rejections.
import { watch } from 'vue'

export function useLatestLoad(currentId, read, keep) {
  let loadCount = 0

  function refresh() {
    const load = ++loadCount
    const id = currentId()
    read(id).then((answer) => {
      if (load !== loadCount || id !== currentId()) return
      keep(answer)
    })
  }

  refresh()
  watch(currentId, () => {
    refresh()
  })
}
