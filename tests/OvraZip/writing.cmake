# writing tests
