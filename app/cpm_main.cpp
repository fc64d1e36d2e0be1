// Placeholder until the CP/M runner lands.
int main() { return 2; }
