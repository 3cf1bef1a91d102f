// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest'
import { schoolYearOption, schoolYearOptions } from '../../../ui/components/CreateClassroomDialog.vue'

// Local dates (month is 0-based): the school year offered by default is the one
// that begins in the current calendar year, whatever the month.
const cases = [
  { date: new Date(2026, 0, 1, 0, 0, 0), year: 2026 },
  { date: new Date(2026, 5, 15, 12, 0, 0), year: 2026 },
  { date: new Date(2026, 7, 31, 23, 59, 59), year: 2026 },
  { date: new Date(2026, 8, 1, 0, 0, 0), year: 2026 },
  { date: new Date(2026, 11, 31, 23, 59, 59), year: 2026 },
  { date: new Date(2027, 0, 1, 0, 0, 0), year: 2027 },
  { date: new Date(2099, 2, 3, 4, 5, 6), year: 2099 },
]

describe('school-year options of the creation wizard', () => {
  afterEach(() => vi.useRealTimers())

  it.each(cases)('on $date the default is $year/$year+1', ({ date, year }) => {
    vi.useFakeTimers({ now: date })
    expect(schoolYearOption()).toEqual({ label: `Année ${year}/${year + 1}`, value: year })
    expect(schoolYearOptions()).toEqual([
      { label: `Année ${year - 1}/${year}`, value: year - 1 },
      { label: `Année ${year}/${year + 1}`, value: year },
      { label: `Année ${year + 1}/${year + 2}`, value: year + 1 },
      { label: `Année ${year + 2}/${year + 3}`, value: year + 2 },
    ])
  })

  it('shifts the year by the offset given', () => {
    vi.useFakeTimers({ now: new Date(2026, 3, 10) })
    expect(schoolYearOption(-1)).toEqual({ label: 'Année 2025/2026', value: 2025 })
    expect(schoolYearOption(2)).toEqual({ label: 'Année 2028/2029', value: 2028 })
  })
})
