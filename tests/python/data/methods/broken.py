def size(item, duty, head:
    return 1
