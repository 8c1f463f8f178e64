Name: T
Text: 350
