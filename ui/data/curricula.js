// The three ready-made skill models of the French nursery school, one per level.
// They are fixed content: a classroom made from one of them holds its own copy of
// the tree, so later edits of a classroom never reach these objects.

export const defaultCurricula = {
  "Petite Section": {
    "title": "Petite Section",
    "skills": [
      {
        "title": "FRANÇAIS",
        "color": "#A8D0E6",
        "icon": "fa-solid fa-book",
        "skills": [
          {
            "title": "Langage oral",
            "skills": [
              {
                "title": "Nommer des objets, des personnes, des actions"
              },
              {
                "title": "Répondre à une question simple"
              },
              {
                "title": "Formuler des phrases de 3-4 mots"
              },
              {
                "title": "Comprendre une consigne simple"
              }
            ]
          },
          {
            "title": "Compréhension orale",
            "skills": [
              {
                "title": "Écouter sans distraction une histoire courte"
              },
              {
                "title": "Reformuler une action entendue"
              }
            ]
          },
          {
            "title": "Phonologie",
            "skills": [
              {
                "title": "Discrimination de sons (voix, bruitages)"
              },
              {
                "title": "Repérage des syllabes d'attaque"
              }
            ]
          },
          {
            "title": "Découverte de l'écrit",
            "skills": [
              {
                "title": "Manipuler des livres (tenue, sens)"
              },
              {
                "title": "Reconnaître son prénom"
              }
            ]
          },
          {
            "title": "Graphisme / écriture",
            "skills": [
              {
                "title": "Tracer des lignes, ronds"
              },
              {
                "title": "Tenir correctement un crayon"
              },
              {
                "title": "Tracer son initiale"
              }
            ]
          }
        ]
      },
      {
        "title": "MATHÉMATIQUES",
        "color": "#B8E2C8",
        "icon": "fa-solid fa-calculator",
        "skills": [
          {
            "title": "Nombres",
            "skills": [
              {
                "title": "Compter jusqu'à 3 oralement"
              },
              {
                "title": "Associer mot-nombre/objet (1 à 3)"
              },
              {
                "title": "Comparer 2 petites quantités visuellement"
              }
            ]
          },
          {
            "title": "Formes & grandeurs",
            "skills": [
              {
                "title": "Manipuler formes simples (rond, carré)"
              },
              {
                "title": "Classer selon une taille, une couleur"
              }
            ]
          },
          {
            "title": "Espace / temps",
            "skills": [
              {
                "title": "Utiliser vocabulaire spatial de base (dessus/dessous)"
              },
              {
                "title": "Repérer des moments de la journée"
              }
            ]
          }
        ]
      },
      {
        "title": "ACTIVITÉ MOTRICE",
        "color": "#FFF3B0",
        "icon": "fa-solid fa-person-walking",
        "skills": [
          {
            "title": "Agir dans l'espace",
            "skills": [
              {
                "title": "Se déplacer librement dans des espaces connus"
              },
              {
                "title": "Explorer des actions simples : marcher, courir, sauter, ramper"
              },
              {
                "title": "Réagir à des consignes spatiales simples (stop, en rond, en ligne)"
              },
              {
                "title": "Évoluer sur des parcours simples (montée, descente, passage étroit)"
              }
            ]
          },
          {
            "title": "Coordonner ses gestes",
            "skills": [
              {
                "title": "Lancer, pousser, tirer de gros objets"
              },
              {
                "title": "Marcher, courir en suivant une ligne ou un chemin"
              },
              {
                "title": "Faire des rondes, marcher en rythme"
              }
            ]
          },
          {
            "title": "Coopérer, s'opposer, se confronter",
            "skills": [
              {
                "title": "Jouer à des jeux collectifs très simples (se passer un ballon, se suivre)"
              },
              {
                "title": "Apprendre à respecter la consigne, à attendre son tour"
              }
            ]
          },
          {
            "title": "S'exprimer avec son corps",
            "skills": [
              {
                "title": "Imitations libres (animaux, actions)"
              },
              {
                "title": "Bouger au son d'une musique"
              },
              {
                "title": "Découvrir la danse ou les jeux de mime"
              }
            ]
          }
        ]
      },
      {
        "title": "ARTS",
        "color": "#F7C6C7",
        "icon": "fa-solid fa-palette",
        "skills": [
          {
            "title": "Arts visuels",
            "skills": [
              {
                "title": "Explorer librement des matériaux (peinture, craie, pâte à modeler)"
              },
              {
                "title": "Tracer des traits, des points, des taches"
              },
              {
                "title": "Coller, froisser, déchirer, assembler"
              },
              {
                "title": "Découvrir les couleurs primaires"
              },
              {
                "title": "Expérimenter des outils variés (rouleaux, pinceaux, éponges)"
              }
            ]
          },
          {
            "title": "Éducation musicale",
            "skills": [
              {
                "title": "Écouter des sons, reconnaître des instruments simples"
              },
              {
                "title": "Réagir corporellement à une musique (danser, bouger)"
              },
              {
                "title": "Produire des sons avec la voix (bruits, cris, comptines)"
              },
              {
                "title": "Utiliser des instruments simples (tambourins, maracas)"
              }
            ]
          },
          {
            "title": "Expression corporelle / théâtre",
            "skills": [
              {
                "title": "Imitation de gestes simples"
              },
              {
                "title": "Jouer des émotions avec le corps et le visage"
              },
              {
                "title": "Suivre une consigne dans un jeu d'expression (marcher comme un animal)"
              },
              {
                "title": "Participer à des jeux de rôle très simples"
              }
            ]
          }
        ]
      },
      {
        "title": "EXPLORER LE MONDE",
        "color": "#D6CDEA",
        "icon": "fa-solid fa-earth-europe",
        "skills": [
          {
            "title": "Le temps",
            "skills": [
              {
                "title": "Identifier les moments clés de la journée (matin, après-midi)"
              },
              {
                "title": "Participer aux rituels (calendrier, météo)"
              },
              {
                "title": "Nommer des événements proches (anniversaire, récréation)"
              }
            ]
          },
          {
            "title": "L'espace",
            "skills": [
              {
                "title": "Se repérer dans la classe, le coin jeux"
              },
              {
                "title": "Utiliser le vocabulaire : dedans, dehors, à côté"
              },
              {
                "title": "Se déplacer dans un espace balisé (circuit, lignes au sol)"
              }
            ]
          },
          {
            "title": "Les objets / matière",
            "skills": [
              {
                "title": "Manipuler et observer : balles, poupées, briques, sable, eau"
              },
              {
                "title": "Trier selon un critère simple (couleur, forme)"
              },
              {
                "title": "Construire avec des objets du quotidien"
              }
            ]
          },
          {
            "title": "Le vivant",
            "skills": [
              {
                "title": "Nommer les parties du corps"
              },
              {
                "title": "Observer un animal ou une plante"
              },
              {
                "title": "Prendre soin d'un objet vivant (arrosage, observation)"
              }
            ]
          }
        ]
      },
      {
        "title": "VIVRE ENSEMBLE / AUTONOMIE",
        "color": "#FFD8B1",
        "icon": "fa-solid fa-handshake",
        "skills": [
          {
            "title": "Autonomie dans les gestes du quotidien",
            "skills": [
              {
                "title": "Ranger son manteau, ses chaussures, ses affaires"
              },
              {
                "title": "Reconnaître son étiquette/prénom"
              },
              {
                "title": "Demander de l'aide si nécessaire"
              },
              {
                "title": "Essayer de s'habiller/déshabiller seul"
              },
              {
                "title": "Aller aux toilettes avec accompagnement"
              }
            ]
          },
          {
            "title": "Comportement à l'école",
            "skills": [
              {
                "title": "Attendre son tour (file, ateliers, jeux)"
              },
              {
                "title": "Respecter les consignes de base (assis, silence)"
              },
              {
                "title": 'Commencer à comprendre le "non" et la règle'
              },
              {
                "title": 'S\'arrêter à la consigne "stop"'
              }
            ]
          },
          {
            "title": "Relations aux autres",
            "skills": [
              {
                "title": "Dire bonjour, au revoir"
              },
              {
                "title": "Prêter, partager un objet sous guidage"
              },
              {
                "title": "Jouer à côté des autres (jeux parallèles)"
              },
              {
                "title": "Identifier une émotion de base (joie, colère)"
              }
            ]
          }
        ]
      },
      {
        "title": "COMPÉTENCES PSYCHOSOCIALES",
        "color": "#F4A6A6",
        "icon": "fa-solid fa-comment",
        "skills": [
          {
            "title": "Compétences émotionnelles",
            "skills": [
              {
                "title": "Identifier quelques émotions de base (joie, peur, colère)"
              },
              {
                "title": "Mimer une émotion avec son corps"
              },
              {
                "title": "Réagir à une émotion exprimée par autrui (ex. : consoler)"
              }
            ]
          },
          {
            "title": "Compétences sociales",
            "skills": [
              {
                "title": "Jouer à côté des autres sans conflit"
              },
              {
                "title": "Dire bonjour / au revoir"
              },
              {
                "title": "Accepter l'intervention de l'adulte en cas de conflit"
              },
              {
                "title": "Commencer à attendre son tour"
              }
            ]
          },
          {
            "title": "Compétences cognitives",
            "skills": [
              {
                "title": "Commencer à exprimer ses envies par des mots"
              },
              {
                "title": "Être attentif à une consigne courte"
              },
              {
                "title": "Répéter un modèle (verbal, gestuel, moteur)"
              }
            ]
          }
        ]
      }
    ]
  },
  "Moyenne Section": {
    "title": "Moyenne Section",
    "skills": [
      {
        "title": "FRANÇAIS",
        "color": "#A8D0E6",
        "icon": "fa-solid fa-book",
        "skills": [
          {
            "title": "Langage oral",
            "skills": [
              {
                "title": "Produire des phrases complètes"
              },
              {
                "title": "Reformuler une consigne"
              },
              {
                "title": "Expliquer un événement vécu"
              }
            ]
          },
          {
            "title": "Compréhension",
            "skills": [
              {
                "title": "Identifier les personnages, lieux, événements d'une histoire"
              }
            ]
          },
          {
            "title": "Phonologie",
            "skills": [
              {
                "title": "Identifier syllabes d'un mot oral"
              },
              {
                "title": "Début de conscience phonémique (sons initiaux)"
              }
            ]
          },
          {
            "title": "Découverte de l'écrit",
            "skills": [
              {
                "title": "Reconnaitre lettres de l'alphabet (capitales)"
              },
              {
                "title": "Dicter une phrase à l'adulte"
              }
            ]
          },
          {
            "title": "Graphisme / écriture",
            "skills": [
              {
                "title": "Suivre un tracé linéaire"
              },
              {
                "title": "Écrire son prénom en capitales d'imprimerie"
              }
            ]
          }
        ]
      },
      {
        "title": "MATHÉMATIQUES",
        "color": "#B8E2C8",
        "icon": "fa-solid fa-calculator",
        "skills": [
          {
            "title": "Nombres",
            "skills": [
              {
                "title": "Compter jusqu'à 6–8"
              },
              {
                "title": "Dénombrer des collections (jusqu'à 6 objets)"
              },
              {
                "title": "Comparer, ranger des quantités (plus que, moins que)"
              }
            ]
          },
          {
            "title": "Formes & grandeurs",
            "skills": [
              {
                "title": "Nommer formes planes (triangle, rectangle)"
              },
              {
                "title": "Comparer des objets selon la taille, largeur, masse"
              }
            ]
          },
          {
            "title": "Espace / temps",
            "skills": [
              {
                "title": "Situer un objet dans l'espace (à gauche, à droite)"
              },
              {
                "title": "Utiliser la chronologie des événements"
              }
            ]
          }
        ]
      },
      {
        "title": "ACTIVITÉ MOTRICE",
        "color": "#FFF3B0",
        "icon": "fa-solid fa-person-walking",
        "skills": [
          {
            "title": "Agir dans l'espace",
            "skills": [
              {
                "title": "Suivre un parcours plus complexe : rampes, obstacles, enchaînements"
              },
              {
                "title": "Adapter sa motricité à un support (tapis, banc, sol)"
              },
              {
                "title": "Se repérer dans un espace structuré (devant/derrière, à gauche/droite)"
              }
            ]
          },
          {
            "title": "Maîtrise gestuelle",
            "skills": [
              {
                "title": "Lancer avec plus de précision (vers une cible, plus loin)"
              },
              {
                "title": "Enchaîner 2 ou 3 actions motrices (courir-sauter-lancer)"
              },
              {
                "title": "Tenir l'équilibre sur une poutre, un support instable"
              }
            ]
          },
          {
            "title": "Jeux collectifs",
            "skills": [
              {
                "title": "Commencer à suivre des règles simples : courir après, ne pas se faire toucher"
              },
              {
                "title": "Participer à des relais"
              },
              {
                "title": "Attendre, écouter, coopérer par consigne"
              }
            ]
          },
          {
            "title": "Expression corporelle",
            "skills": [
              {
                "title": "S'exprimer par le mouvement selon une consigne (grandeur, lenteur)"
              },
              {
                "title": "Créer des formes ou des mouvements avec son corps"
              },
              {
                "title": "Prendre conscience des différentes parties du corps en mouvement"
              }
            ]
          }
        ]
      },
      {
        "title": "ARTS",
        "color": "#F7C6C7",
        "icon": "fa-solid fa-palette",
        "skills": [
          {
            "title": "Arts visuels",
            "skills": [
              {
                "title": "Réaliser des productions organisées : aligner, répéter un geste"
              },
              {
                "title": "Choisir un outil ou un support adapté à une intention"
              },
              {
                "title": "Reconnaitre les couleurs primaires et commencer à les mélanger"
              },
              {
                "title": "Utiliser plusieurs techniques dans une production (peindre + coller)"
              },
              {
                "title": "Réaliser des compositions avec intention (paysage, personnage)"
              }
            ]
          },
          {
            "title": "Éducation musicale",
            "skills": [
              {
                "title": "Distinguer différents paramètres : grave/aigu, lent/rapide"
              },
              {
                "title": "Reproduire un rythme simple (frapper dans les mains)"
              },
              {
                "title": "Explorer la voix chantée (intonation, débit)"
              },
              {
                "title": "Commencer à chanter ensemble"
              }
            ]
          },
          {
            "title": "Expression corporelle / théâtre",
            "skills": [
              {
                "title": "Suivre une courte chorégraphie"
              },
              {
                "title": "Créer un déplacement expressif (ex : traverser la scène en colère)"
              },
              {
                "title": "Participer à des saynètes guidées"
              },
              {
                "title": "Jouer avec les contrastes (lent/rapide, petit/grand)"
              }
            ]
          }
        ]
      },
      {
        "title": "EXPLORER LE MONDE",
        "color": "#D6CDEA",
        "icon": "fa-solid fa-earth-europe",
        "skills": [
          {
            "title": "Le temps",
            "skills": [
              {
                "title": "Identifier la succession des jours de la semaine"
              },
              {
                "title": "Situer un événement passé ou à venir"
              },
              {
                "title": "Se repérer dans des séquences (avant/après)"
              }
            ]
          },
          {
            "title": "L'espace",
            "skills": [
              {
                "title": "Utiliser un vocabulaire plus précis (devant, derrière, entre)"
              },
              {
                "title": "Suivre un parcours avec consigne spatiale"
              },
              {
                "title": "Reproduire une construction selon un modèle (puzzle, kapla)"
              }
            ]
          },
          {
            "title": "Les objets / matière",
            "skills": [
              {
                "title": "Comparer des objets selon leur poids, texture, dureté"
              },
              {
                "title": "Utiliser des outils simples (entonnoir, loupe)"
              },
              {
                "title": "Expérimenter des transformations : mélanges, dilutions"
              }
            ]
          },
          {
            "title": "Le vivant",
            "skills": [
              {
                "title": "Observer le développement d'un végétal"
              },
              {
                "title": "Distinguer vivant/non vivant"
              },
              {
                "title": "Reconnaître les besoins vitaux (air, eau, lumière)"
              }
            ]
          }
        ]
      },
      {
        "title": "VIVRE ENSEMBLE / AUTONOMIE",
        "color": "#FFD8B1",
        "icon": "fa-solid fa-handshake",
        "skills": [
          {
            "title": "Autonomie",
            "skills": [
              {
                "title": "S'habiller seul avec aide ponctuelle (manteau, chaussures)"
              },
              {
                "title": "Gérer ses affaires personnelles (sac, cahier)"
              },
              {
                "title": "S'organiser dans un atelier (prendre son matériel, ranger)"
              },
              {
                "title": "Gérer un temps d'activité seul"
              }
            ]
          },
          {
            "title": "Comportement",
            "skills": [
              {
                "title": "Respecter les règles de vie de la classe"
              },
              {
                "title": "Comprendre les conséquences d'un comportement (blesser, déranger)"
              },
              {
                "title": "Accepter la frustration ou l'échec avec aide"
              },
              {
                "title": "Se repérer dans les temps de la journée (récré, cantine)"
              }
            ]
          },
          {
            "title": "Relations sociales",
            "skills": [
              {
                "title": "S'adresser à un pair ou à un adulte avec des mots appropriés"
              },
              {
                "title": "Coopérer dans une tâche commune (jeu, rangement)"
              },
              {
                "title": "Repérer une émotion chez soi ou chez l'autre"
              },
              {
                "title": "Exprimer un besoin, une émotion simple avec des mots"
              }
            ]
          }
        ]
      },
      {
        "title": "COMPÉTENCES PSYCHOSOCIALES",
        "color": "#F4A6A6",
        "icon": "fa-solid fa-comment",
        "skills": [
          {
            "title": "Compétences émotionnelles",
            "skills": [
              {
                "title": "Nommer ses émotions avec des mots simples"
              },
              {
                "title": "Identifier les émotions des autres dans des situations concrètes"
              },
              {
                "title": "Tenter de contrôler une émotion (se calmer après une frustration)"
              }
            ]
          },
          {
            "title": "Compétences sociales",
            "skills": [
              {
                "title": "Participer à un jeu à règles simples"
              },
              {
                "title": "Coopérer dans une tâche courte (ranger, construire)"
              },
              {
                "title": "Utiliser des mots pour résoudre un petit conflit (ex. : « tu m'as poussé »)"
              }
            ]
          },
          {
            "title": "Compétences cognitives",
            "skills": [
              {
                "title": "Décrire une situation simple vécue"
              },
              {
                "title": "Se concentrer sur une activité 10 minutes environ"
              },
              {
                "title": "Faire un choix parmi plusieurs possibilités (choix d'un atelier, d'un outil)"
              }
            ]
          }
        ]
      }
    ]
  },
  "Grande Section": {
    "title": "Grande Section",
    "skills": [
      {
        "title": "FRANÇAIS",
        "color": "#A8D0E6",
        "icon": "fa-solid fa-book",
        "skills": [
          {
            "title": "Langage oral",
            "skills": [
              {
                "title": "Raconter une histoire complète"
              },
              {
                "title": "Justifier un choix ou une réponse"
              }
            ]
          },
          {
            "title": "Compréhension",
            "skills": [
              {
                "title": "Identifier enchaînements temporels, inférences simples"
              }
            ]
          },
          {
            "title": "Phonologie",
            "skills": [
              {
                "title": "Segmenter un mot en syllabes, repérer les rimes"
              },
              {
                "title": "Isoler des phonèmes (sons initiaux, finals)"
              }
            ]
          },
          {
            "title": "Découverte de l'écrit",
            "skills": [
              {
                "title": "Connaitre les correspondances lettres/sons les plus fréquentes"
              },
              {
                "title": "Reconnaitre toutes les lettres (scriptes, capitales)"
              }
            ]
          },
          {
            "title": "Écriture",
            "skills": [
              {
                "title": "Copier des mots ou phrases simples"
              },
              {
                "title": "Écrire son prénom en cursive"
              },
              {
                "title": "Commencer l'encodage phonétique (inventer l'orthographe de mots)"
              }
            ]
          }
        ]
      },
      {
        "title": "MATHÉMATIQUES",
        "color": "#B8E2C8",
        "icon": "fa-solid fa-calculator",
        "skills": [
          {
            "title": "Nombres",
            "skills": [
              {
                "title": "Compter jusqu'à 10 (et au-delà)"
              },
              {
                "title": "Associer nombre écrit à une quantité"
              },
              {
                "title": "Résoudre des problèmes simples (ajout, retrait)"
              },
              {
                "title": "Écrire les chiffres jusqu'à 10"
              }
            ]
          },
          {
            "title": "Formes & grandeurs",
            "skills": [
              {
                "title": "Reproduire, tracer des figures planes"
              },
              {
                "title": "Utiliser vocabulaire spécifique (côté, angle, sommet)"
              }
            ]
          },
          {
            "title": "Espace / temps",
            "skills": [
              {
                "title": "Se repérer dans un quadrillage"
              },
              {
                "title": "Représenter un parcours"
              },
              {
                "title": "Utiliser des repères temporels précis (hier, demain, semaine)"
              }
            ]
          }
        ]
      },
      {
        "title": "ACTIVITÉ MOTRICE",
        "color": "#FFF3B0",
        "icon": "fa-solid fa-person-walking",
        "skills": [
          {
            "title": "Se déplacer et s'orienter",
            "skills": [
              {
                "title": "Exécuter un parcours complexe avec obstacles (sauter, grimper, ramper)"
              },
              {
                "title": "Adapter ses déplacements selon des repères dans l'espace (devant la corde, autour du cerceau)"
              },
              {
                "title": "Se repérer dans un plan ou un schéma simple"
              }
            ]
          },
          {
            "title": "Défis moteurs",
            "skills": [
              {
                "title": "Lancer en visant un but précis (panier, seau)"
              },
              {
                "title": "Réaliser un saut précis (longueur, hauteur)"
              },
              {
                "title": "Enchaîner 3 actions avec coordination et équilibre"
              }
            ]
          },
          {
            "title": "Jeux collectifs structurés",
            "skills": [
              {
                "title": "Intégrer les premières règles de jeu (attaquer/défendre)"
              },
              {
                "title": "Coopérer dans des jeux avec rôles définis"
              },
              {
                "title": "Comprendre la notion d'équipe, de stratégie simple"
              }
            ]
          },
          {
            "title": "Expression / danse",
            "skills": [
              {
                "title": "Interpréter des émotions par le corps"
              },
              {
                "title": "Mémoriser une suite de gestes ou une chorégraphie"
              },
              {
                "title": "Improviser un enchaînement avec intention expressive"
              }
            ]
          }
        ]
      },
      {
        "title": "ARTS",
        "color": "#F7C6C7",
        "icon": "fa-solid fa-palette",
        "skills": [
          {
            "title": "Arts visuels",
            "skills": [
              {
                "title": "Réaliser une œuvre individuelle ou collective à partir d'une intention"
              },
              {
                "title": "Utiliser le vocabulaire des arts : formes, couleurs, lignes, textures"
              },
              {
                "title": "Utiliser plusieurs techniques combinées : découpage, dessin, peinture"
              },
              {
                "title": "S'inspirer d'œuvres d'art connues (reproduction, transformation)"
              },
              {
                "title": "Mettre en scène un projet (exposition, décoration de classe)"
              }
            ]
          },
          {
            "title": "Éducation musicale",
            "skills": [
              {
                "title": "Reproduire des rythmes complexes"
              },
              {
                "title": "Chanter avec justesse une chanson connue"
              },
              {
                "title": "Participer à un jeu vocal ou instrumental collectif"
              },
              {
                "title": "Reconnaître des instruments à l'écoute"
              },
              {
                "title": "Créer une ambiance sonore (forêt, pluie, ville…)"
              }
            ]
          },
          {
            "title": "Expression corporelle / théâtre",
            "skills": [
              {
                "title": "Créer une courte chorégraphie en groupe"
              },
              {
                "title": "Improviser des mouvements sur un thème donné"
              },
              {
                "title": "Incarner un personnage dans une histoire simple"
              },
              {
                "title": "Utiliser le corps et la voix pour transmettre une émotion"
              },
              {
                "title": "Participer à une petite représentation (devant un autre groupe)"
              }
            ]
          }
        ]
      },
      {
        "title": "EXPLORER LE MONDE",
        "color": "#D6CDEA",
        "icon": "fa-solid fa-earth-europe",
        "skills": [
          {
            "title": "Le temps",
            "skills": [
              {
                "title": "Lire les jours de la semaine et les repérer sur un calendrier"
              },
              {
                "title": "Reconstituer une suite chronologique d'images"
              },
              {
                "title": "Situer un événement dans une frise du temps"
              }
            ]
          },
          {
            "title": "L'espace",
            "skills": [
              {
                "title": "Lire un plan simple (classe, cour)"
              },
              {
                "title": "Tracer un parcours en respectant des repères"
              },
              {
                "title": "Utiliser un vocabulaire spatial complexe (à gauche de, à droite de, en haut de)"
              }
            ]
          },
          {
            "title": "Les objets / matière",
            "skills": [
              {
                "title": "Identifier des matériaux (bois, plastique, métal)"
              },
              {
                "title": "Formuler une hypothèse lors d'une expérience (qu'est-ce qui flotte ?)"
              },
              {
                "title": "Utiliser les 5 sens pour décrire un objet ou une matière"
              }
            ]
          },
          {
            "title": "Le vivant",
            "skills": [
              {
                "title": "Connaître les grandes étapes de la croissance (graine → plante)"
              },
              {
                "title": "Observer un cycle animal (œuf → papillon)"
              },
              {
                "title": "Savoir que l'environnement influence le vivant (saisons, climat)"
              }
            ]
          }
        ]
      },
      {
        "title": "VIVRE ENSEMBLE / AUTONOMIE",
        "color": "#FFD8B1",
        "icon": "fa-solid fa-handshake",
        "skills": [
          {
            "title": "Autonomie",
            "skills": [
              {
                "title": "Être responsable de ses affaires de manière autonome"
              },
              {
                "title": "Planifier une activité simple : choisir, commencer, terminer"
              },
              {
                "title": "Gérer les transitions seul (se déplacer calmement, se remettre au travail)"
              },
              {
                "title": "Se servir seul à table (en cas de collation)"
              }
            ]
          },
          {
            "title": "Comportement",
            "skills": [
              {
                "title": "Respecter les règles de vie en autonomie"
              },
              {
                "title": "Se déplacer calmement en groupe ou seul dans l'école"
              },
              {
                "title": "Se corriger après un rappel"
              },
              {
                "title": "Se positionner dans un groupe sans conflit"
              }
            ]
          },
          {
            "title": "Vie en groupe / relations",
            "skills": [
              {
                "title": "Résoudre un petit conflit avec des mots (médiation guidée)"
              },
              {
                "title": "Faire preuve d'empathie (réconforter, aider)"
              },
              {
                "title": "Participer à une tâche collective (projet, spectacle)"
              },
              {
                "title": "Identifier les principales émotions (colère, peur, tristesse, joie) et leurs causes"
              }
            ]
          }
        ]
      },
      {
        "title": "COMPÉTENCES PSYCHOSOCIALES",
        "color": "#F4A6A6",
        "icon": "fa-solid fa-comment",
        "skills": [
          {
            "title": "Compétences émotionnelles",
            "skills": [
              {
                "title": "Différencier plusieurs émotions proches (tristesse / déception, peur / colère)"
              },
              {
                "title": "Dire ce qu'il ressent et pourquoi"
              },
              {
                "title": "Commencer à réguler une émotion par soi-même (respirer, s'éloigner)"
              }
            ]
          },
          {
            "title": "Compétences sociales",
            "skills": [
              {
                "title": "Respecter les règles d'un jeu collectif ou d'un débat"
              },
              {
                "title": "Demander de l'aide ou proposer son aide spontanément"
              },
              {
                "title": "Résoudre un désaccord verbalement avec un pair (sous guidage)"
              }
            ]
          },
          {
            "title": "Compétences cognitives",
            "skills": [
              {
                "title": "Exprimer son point de vue avec des arguments simples"
              },
              {
                "title": "Imaginer une solution alternative dans une situation-problème"
              },
              {
                "title": "Anticiper une conséquence à court terme (« si je fais ça… »)"
              }
            ]
          }
        ]
      }
    ]
  }
}

export default defaultCurricula
