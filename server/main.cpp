// Entry point; the start sequence arrives with the configuration step.
int main() { return 0; }
