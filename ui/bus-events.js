// The events of the page's own bus (`emitter`, provided by main.js), each
// named once: the dialogs that open on them, the menus and pages that ask for
// them, and the views that follow a change. None carries a payload.
export const busEvents = Object.freeze({
  // Dialogs opened through the bus.
  createClassroom: 'create-classroom',
  editClassroomName: 'edit-classroom-name',
  createStudent: 'create-student',
  createStudents: 'create-students',
  editStudentName: 'edit-student-name',
  addQuickSkill: 'add-quick-skill',
  validGroupSkill: 'valid-group-skill',
  showSettings: 'show-settings',
  showAbout: 'show-about',
  showPassword: 'show-password',
  forceCheckUpdate: 'force-check-update',
  // The start-up goes on once the password was given.
  passwordValid: 'password-valid',
  // A skill was added for the class, or for the pupil on display.
  skillAdded: 'skill-added',
  studentSkillAdded: 'student-skill-added',
  // Another window of Velmora changed the database: every view on display
  // reads again what it shows.
  dataChanged: 'data-changed',
})
