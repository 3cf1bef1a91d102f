import { createRouter } from 'vue-router'
import { createPageHistory } from './page-history.js'
import HomeView from './pages/HomeView.vue'
import ClassroomView from './pages/ClassroomView.vue'
import StudentView from './pages/StudentView.vue'

// The three places of the page: nothing, a classroom, a pupil of a classroom.
export const routes = [
  { path: '/', name: 'home', component: HomeView },
  { path: '/:classroomId', name: 'classroom', component: ClassroomView, props: true },
  { path: '/:classroomId/:studentId', name: 'student', component: StudentView, props: true },
]

export function createAppRouter() {
  return createRouter({ history: createPageHistory(), routes })
}
