// The program that owns the precompiled header the test programs share; built, never run.
int main() {
    return 0;
}
