/* The floor of the benchmark: a static C program that starts and ends. */
int main(void) { return 0; }
