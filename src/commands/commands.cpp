// The application's native commands are registered with the dispatcher in
// src/main; each lives in a file of its own here.
