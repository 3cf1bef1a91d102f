// The nine example pictures that ship with the program and where their files
// lie in its resource folder. A result or a setting that holds one of the keys
// below stands for that picture, so the keys are stored values: they never
// change from one version to the next. Both windows read this catalogue: the
// main window through the media store, the print window directly.

// Key, title, search tags and file name of each example picture, in the
// gallery's order.
export const builtinPictures = {
  '352a3133-629c-4c0b-bb63-9d6d5a536612': {
    title: "Compter jusqu'à 3",
    tags: ['compter', 'mathématiques'],
    url: 'compter3.jpg',
  },
  '42f5b702-3ebb-40fc-a51a-78618fca0b6a': {
    title: "Constellation jusqu'à 6",
    tags: ['constellation', 'mathématiques'],
    url: 'constellation6.jpg',
  },
  '5ea56462-7063-4bed-9808-4f0d36453550': {
    title: "Comptine jusqu'à 3",
    tags: ['comptine', 'numérique', 'mathématiques'],
    url: 'comptine3.jpg',
  },
  '380dea0b-9fbf-4d8d-bfe8-3f6eb384f794': {
    title: "Comptine jusqu'à 10",
    tags: ['comptine', 'numérique', 'mathématiques'],
    url: 'comptine10.jpg',
  },
  '596d7313-b071-4d92-86e9-f6c66617ca84': {
    title: 'Je sais écrire mon prénom',
    tags: ['écriture'],
    url: 'ecrire_prenom.jpg',
  },
  'a41cd310-7cd9-4f59-ad5f-a0d62bc9cd20': {
    title: 'Je sais tenir un crayon',
    tags: ['écriture', 'tenir'],
    url: 'tenir_crayon.jpg',
  },
  'b06ed750-60dd-479e-8045-994b5b889b04': {
    title: "J'empile des cubes",
    tags: ['manipulation'],
    url: 'cubes.jpg',
  },
  '24ca7abf-341b-4651-8e55-3d965821917e': {
    title: 'Sauter un obstacle',
    tags: ['motricité'],
    url: 'sauter_obstacle.jpg',
  },
  '0440c084-8521-4dfe-b05b-3aa2e26d48f4': {
    title: "J'écris les chiffres jusqu'à 3",
    tags: ['écriture', 'mathématiques'],
    url: 'ecrire_jusqua_3.jpg',
  },
}

// Where the pictures lie, relative to the resource folder.
export const picturesFolder = '../public/skills/'
