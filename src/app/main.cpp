// The program's entry. The window, the event loop and the wizard are not built yet.

int main() { return 0; }
