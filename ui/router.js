import { createRouter } from 'vue-router'
import { createPageHistory } from './page-history.js'
import MainLayout from './layouts/MainLayout.vue'
import HomeView from './pages/HomeView.vue'
import ClassroomView from './pages/ClassroomView.vue'
import StudentView from './pages/StudentView.vue'

// The three places of the page, each inside the main window's frame:
// nothing, a classroom, a pupil of a classroom.
export const routes = [
  {
    path: '/',
    component: MainLayout,
    children: [
      { path: '', name: 'home', component: HomeView },
      { path: ':classroomId', name: 'classroom', component: ClassroomView, props: true },
      { path: ':classroomId/:studentId', name: 'student', component: StudentView, props: true },
    ],
  },
]

export function createAppRouter() {
  return createRouter({ history: createPageHistory(), routes })
}
