# repair tests
