// The full booklet of the print benchmarks: every given skill of a pupil
// validated with a two-line comment, the months spread over September to June,
// written straight into the pupil's rows as the result form stores them.
const months = ['Septembre', 'Octobre', 'Novembre', 'Décembre', 'Janvier', 'Février', 'Mars', 'Avril', 'Mai', 'Juin']

export async function validateEverySkill(app, ui, studentId, skills) {
  for (const [i, skill] of skills.entries()) {
    const result = {
      comment: `Observation ${i + 1} : réussit seul(e), avec plaisir, et sait expliquer ce qu'il ou elle a fait à un camarade.`,
      obtainingMonth: months[i % months.length],
      valid: true,
      picture: '',
      skillId: skill.id,
    }
    await app.invoke('plugin:sql|execute', {
      db: ui.databaseKey(),
      query: 'UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3',
      values: [JSON.stringify(result), studentId, skill.id],
    })
  }
}
