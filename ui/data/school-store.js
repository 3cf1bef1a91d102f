import { defineStore } from 'pinia'
import { printNotebook } from '../shell/commands.js'
import { SchoolDatabase } from './school-database.js'

// The classrooms that are not archived, the classroom and pupil on display, and the
// pupils of that classroom with their validated counts. The side menu, the tabs and
// every dialog read it; only its own actions write it.
export const useSchoolStore = defineStore('school', {
  state: () => ({
    currentClassroom: null,
    currentStudent: null,
    classrooms: [],
    students: [],
  }),

  actions: {
    setCurrentClassroom(classroomId) {
      this.currentClassroom = classroomId ?? null
    },

    setCurrentStudent(studentId) {
      this.currentStudent = studentId ?? null
    },

    setClassrooms(classrooms) {
      this.classrooms = classrooms
    },

    setStudents(students) {
      this.students = students
    },

    async updateClassrooms() {
      const db = await SchoolDatabase.get()
      const rows = await db.getClassrooms()
      this.setClassrooms(rows)
    },

    async updateStudents() {
      const db = await SchoolDatabase.get()
      const classroomId = this.currentClassroom
      if (!classroomId) return
      const rows = await db.getStudents(classroomId)
      // A slower answer for a classroom the teacher has already left must not
      // overwrite the pupils of the classroom now on display.
      if (this.currentClassroom === classroomId) this.setStudents(rows)
    },

    changeClassroom(classroomId) {
      this.setCurrentClassroom(classroomId)
      return this.updateStudents()
    },

    // Opens the print window ("Impression") on the booklet of the pupil on
    // display; it asks this window for the pupil's data.
    openPrintWindow() {
      return printNotebook()
    },

    changeStudent(studentId) {
      if (this.students.some((student) => student.id === studentId)) {
        this.setCurrentStudent(studentId)
      }
    },
  },
})
