// Keeps the support library non-empty before any shared double has a .cpp of its own.
