// A program that uses nothing: linked with the whole of one library and only
// what that library lists, it links only when every symbol the library needs
// comes from its own list.
int main() { return 0; }
