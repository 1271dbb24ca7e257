# os tests
