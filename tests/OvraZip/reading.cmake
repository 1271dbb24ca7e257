# reading tests
