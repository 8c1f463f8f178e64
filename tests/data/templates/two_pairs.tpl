Name: T
Text: 350
Name: Mode
Text: manual
